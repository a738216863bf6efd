#pragma once

#include "DataSet.h"

namespace orva::trade {

// The data sets of the partner and operation registers, made here so that the windows,
// their printing and the tests read the same queries. Each is made closed and takes the
// side as :F_C1.

/// The partners of the side with their balance (SOLDE: the sum of what their operations
/// still owe), stored through FOURNISSEUR_CLIENT by (F_C, CODE). Live: other stations'
/// changes arrive row by row, and SOLDE follows the partner's operations.
data::DataSet* partnerList(data::Connection* c, QObject* parent);

/// The query of the operations of the side with their partner's name (NOM).
QString operationListSql();

/// The operations of the side (operationListSql()), stored through OPERATION by (F_C, NUM).
/// Live: other stations' changes arrive row by row, and NOM follows the partner's row.
/// REST is computed from the stored REGLER, so a change is stored only while REGLER is as
/// it was read: a payment validated meanwhile is never overwritten with an old remainder.
data::DataSet* operationList(data::Connection* c, QObject* parent);

/// The partners of the side (CODE, NOM), from which an operation's partner is chosen.
data::DataSet* partnerChoices(data::Connection* c, QObject* parent);

/// The payment lines of operation (:F_C, :NUM) with the operation's document number.
data::DataSet* operationPaymentLines(data::Connection* c, QObject* parent);

} // namespace orva::trade
