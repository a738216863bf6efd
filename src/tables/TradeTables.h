/*
 * Gives the column names of the partner and operation tables as shared strings; deletePartner()
 * reads the current row's side and code through them. Both tables are split by F_C, and CODE ties
 * an operation to its partner within that side. TradeRules.cpp also writes several of these names
 * directly in its SQL and starting rows, so a renamed column has to change there too.
 */
#pragma once

#include <QString>

namespace orva::tables {

/// Columns of FOURNISSEUR_CLIENT, the suppliers (F_C 'F') and customers ('C').
struct FournisseurClient {
    static inline const QString F_C = QStringLiteral("F_C");
    // Numbered separately for each side, so supplier 3 and customer 3 can both exist; a lookup
    // needs F_C as well.
    static inline const QString CODE = QStringLiteral("CODE");
    static inline const QString NOM = QStringLiteral("NOM");
    static inline const QString NOM_REGISTRE = QStringLiteral("NOM_REGISTRE");
    static inline const QString ADRESSE = QStringLiteral("ADRESSE");
    static inline const QString VILLE = QStringLiteral("VILLE");
    static inline const QString TEL = QStringLiteral("TEL");
    static inline const QString MOBILE = QStringLiteral("MOBILE");
    static inline const QString FAX = QStringLiteral("FAX");
    static inline const QString COMPTE = QStringLiteral("COMPTE");
    static inline const QString N_COMPTE = QStringLiteral("N_COMPTE");
    static inline const QString N_RC = QStringLiteral("N_RC");
    static inline const QString N_ARTICLE = QStringLiteral("N_ARTICLE");
    static inline const QString NIS = QStringLiteral("NIS");
    static inline const QString NIF = QStringLiteral("NIF");
    static inline const QString E_MAIL = QStringLiteral("E_MAIL");
    static inline const QString ACTIVITE = QStringLiteral("ACTIVITE");
    static inline const QString OBSERVATION = QStringLiteral("OBSERVATION");
};

/// Columns of OPERATION, the invoices and delivery notes of both sides.
struct Operation {
    static inline const QString F_C = QStringLiteral("F_C");
    static inline const QString NUM = QStringLiteral("NUM");
    static inline const QString FACT_BL = QStringLiteral("FACT_BL");
    // isDuplicateDocument() looks this number up within one side and partner, so two partners may
    // use the same one.
    static inline const QString N_FACTURE_BL = QStringLiteral("N_FACTURE_BL");
    static inline const QString DATEP = QStringLiteral("DATEP");
    static inline const QString CODE = QStringLiteral("CODE");
    static inline const QString TOTAL_HT = QStringLiteral("TOTAL_HT");
    static inline const QString TOTAL_TVA = QStringLiteral("TOTAL_TVA");
    static inline const QString TIMBRE = QStringLiteral("TIMBRE");
    static inline const QString REMISE = QStringLiteral("REMISE");
    // Held beside its parts: totalTtc() works it out from them, so a change to one part calls for
    // a new total.
    static inline const QString TOTAL_TTC = QStringLiteral("TOTAL_TTC");
    static inline const QString MOD_REG = QStringLiteral("MOD_REG");
    static inline const QString SELECT1 = QStringLiteral("SELECT1");
    static inline const QString REGLER = QStringLiteral("REGLER");
    // TOTAL_TTC less REGLER, as remaining() works it out.
    static inline const QString REST = QStringLiteral("REST");
    static inline const QString OBSERVATION = QStringLiteral("OBSERVATION");
};

} // namespace orva::tables
