#pragma once

#include "DataSet.h"

namespace orva::payments {

// The data sets of the payments window, made here so that the window, its printing and the
// tests read the same queries. Each is made closed; those read by side take :F_C1, set to
// "F" until the window knows its side.

/// The query of the payments of the side with their partner's name (NOM).
QString paymentListSql();

/// The payments of the side (paymentListSql()), stored through LISTE_PAIEMENT
/// by (F_C, NUM_PAIEMENT). A change is stored only while VALIDE is as it was read, and
/// another station's change stores the row being typed rather than waiting behind it.
data::DataSet* paymentList(data::Connection* c, QObject* parent);

/// The list's query alone, read apart from the list (its search).
data::DataSet* paymentListQuery(data::Connection* c, QObject* parent);

/// The partners of the side (F_C, CODE, NOM), from which a payment's partner is chosen.
data::DataSet* partnerChoices(data::Connection* c, QObject* parent);

/// The lines of the current payment of `payments`, stored through LISTE_PAIEMENT_LIG.
data::DataSet* paymentLineSet(data::Connection* c, data::DataSet* payments, QObject* parent);

/// The accounts payments were made from so far, each once.
data::DataSet* accountChoices(data::Connection* c, QObject* parent);

/// The operations of the side. The allocation finds each line's operation by key, so this
/// set is never loaded whole.
data::DataSet* sideOperations(data::Connection* c, QObject* parent);

} // namespace orva::payments
