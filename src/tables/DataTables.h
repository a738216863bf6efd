#pragma once

#include <QString>

namespace orva::tables {

/// Columns of the users table UTILISATEUR, which the data module holds open.
struct Utilisateur {
    static inline const QString UTILISATEUR = QStringLiteral("UTILISATEUR");
    static inline const QString PASS = QStringLiteral("PASS");
};

/// Columns of TACHE, the tasks a right can be given for.
struct Tache {
    static inline const QString TACHE = QStringLiteral("TACHE");
};

/// Columns of UTILISATEUR_TACHE, the rights of the current user.
struct UtilisateurTache {
    static inline const QString UTILISATEUR = QStringLiteral("UTILISATEUR");
    static inline const QString TACHE = QStringLiteral("TACHE");
    static inline const QString VALIDE = QStringLiteral("VALIDE");
};

} // namespace orva::tables
