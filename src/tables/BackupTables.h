/*
 * Gives the column names of the backup journal as constants, so that code working on its rows
 * shares a single spelling of each.
 */
#pragma once

#include <QString>

namespace orva::tables {

/// Columns of the backup journal SAUVEGARDE (see BackupRecord).
struct Sauvegarde {
    // Being inline, each constant has one definition however many sources include this header.
    // Every constant is named exactly like its text, so renaming a column means changing both.
    static inline const QString ID = QStringLiteral("ID");
    static inline const QString NOM = QStringLiteral("NOM");
    static inline const QString GENRE = QStringLiteral("GENRE");
    static inline const QString DEBUT = QStringLiteral("DEBUT");
    static inline const QString FIN = QStringLiteral("FIN");
    static inline const QString RESULTAT = QStringLiteral("RESULTAT");
    static inline const QString ETAPE = QStringLiteral("ETAPE");
    static inline const QString MESSAGE = QStringLiteral("MESSAGE");
    static inline const QString PREUVE = QStringLiteral("PREUVE");
    static inline const QString COPIE = QStringLiteral("COPIE");
    static inline const QString COPIE_DATE = QStringLiteral("COPIE_DATE");
    static inline const QString COPIE_MESSAGE = QStringLiteral("COPIE_MESSAGE");
    static inline const QString SUPPRIME = QStringLiteral("SUPPRIME");
    static inline const QString POSTE = QStringLiteral("POSTE");
    static inline const QString UTILISATEUR = QStringLiteral("UTILISATEUR");
};

} // namespace orva::tables
