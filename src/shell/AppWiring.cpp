// The one place where the shell meets the subsystems' windows.
#include "AppWiring.h"

#include "U_A_propos.h"
#include "U_Data1.h"
#include "U_FOURNISSEUR_CLIENT.h"
#include "U_IDENTITE.h"
#include "U_Operation.h"
#include "U_PRINCIPAL.h"
#include "U_Paiement_Facture.h"
#include "U_Utilisateur.h"
#include "U_tache.h"

#include <QWidget>

namespace orva {

void wireWindows(TF_PRINCIPAL& main, TData1& data1)
{
    // Registers take their side from the caption of the tab that hosts them when shown.
    for (const QString& caption : {QStringLiteral("FOURNISSEUR"), QStringLiteral("CLIENT")})
        main.setRegisterFactory(caption, [&data1](QWidget* parent) -> QWidget* {
            return new TF_FOURNISSEUR_CLIENT(data1.C1, parent);
        });
    for (const QString& caption : {QStringLiteral("ACHAT"), QStringLiteral("VENTE")})
        main.setRegisterFactory(caption, [&data1](QWidget* parent) -> QWidget* {
            return new TF_Operation(data1.C1, parent);
        });
    for (const QString& caption :
         {QStringLiteral("Paiement Fournisseur"), QStringLiteral("Paiement Client")})
        main.setRegisterFactory(caption, [&data1](QWidget* parent) -> QWidget* {
            return new TF_Paiement_Facture(&data1, QString(), parent);
        });

    main.setDialogFactory(QStringLiteral("B_Utilisateur"), [&data1](QWidget* parent) -> QWidget* {
        return new TF_Utilisateur(data1, parent);
    });
    main.setDialogFactory(QStringLiteral("B_TAche"), [&data1](QWidget* parent) -> QWidget* {
        return new TF_tache(data1, parent);
    });
    main.setDialogFactory(QStringLiteral("B_IDENTITE"), [&data1](QWidget* parent) -> QWidget* {
        return new TF_IDENTITE(data1, parent);
    });
    main.setDialogFactory(QStringLiteral("B_a_propos"), [&data1](QWidget* parent) -> QWidget* {
        return new TF_A_propos(data1, parent);
    });
}

} // namespace orva
