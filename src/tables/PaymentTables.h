/*
 * Keeps the column names of the payment table and its line table as shared strings, so callers
 * name a field by constant instead of by literal. The two structs repeat F_C, NUM_PAIEMENT and
 * DATEP with equal text, so SQL that joins both tables has to qualify those names.
 */
#pragma once

#include <QString>

namespace orva::tables {

/// Columns of LISTE_PAIEMENT, the payments.
struct ListePaiement {
    static inline const QString F_C = QStringLiteral("F_C");
    static inline const QString NUM_PAIEMENT = QStringLiteral("NUM_PAIEMENT");
    static inline const QString CODE = QStringLiteral("CODE");
    static inline const QString DATEP = QStringLiteral("DATEP");
    static inline const QString MONTANT_PAIEMENT = QStringLiteral("MONTANT_PAIEMENT");
    static inline const QString TYPE_PAIEMENT = QStringLiteral("TYPE_PAIEMENT");
    static inline const QString N_CHEQUE_RECU = QStringLiteral("N_CHEQUE_RECU");
    static inline const QString DATE_CHEQUE_RECU = QStringLiteral("DATE_CHEQUE_RECU");
    static inline const QString COMPTE = QStringLiteral("COMPTE");
    static inline const QString OBSERVATION = QStringLiteral("OBSERVATION");
    static inline const QString VALIDE = QStringLiteral("VALIDE");
    static inline const QString UTILISATEUR = QStringLiteral("UTILISATEUR");
    // Spelled without a final E: the text has to match the column name, so tidying the spelling
    // here would name another column.
    static inline const QString DATE_HEUR = QStringLiteral("DATE_HEUR");
};

/// Columns of LISTE_PAIEMENT_LIG, the operations a payment settles.
struct ListePaiementLig {
    static inline const QString F_C = QStringLiteral("F_C");
    static inline const QString NUM_PAIEMENT = QStringLiteral("NUM_PAIEMENT");
    static inline const QString NUM = QStringLiteral("NUM");
    static inline const QString DATEP = QStringLiteral("DATEP");
    static inline const QString NET_A_PAYER_REST = QStringLiteral("NET_A_PAYER_REST");
    // REGLER and REST have the same text as the constants in Operation, so a query that also
    // brings in OPERATION must say which table it means.
    static inline const QString REGLER = QStringLiteral("REGLER");
    static inline const QString REST = QStringLiteral("REST");
    /// The operation's own number, which paymentLinesSql() joins to each line.
    static inline const QString N_FACTURE_BL = QStringLiteral("N_FACTURE_BL");
};

} // namespace orva::tables
