// The one place where the shell meets the subsystems' windows. Each window is hooked in
// only when its header is part of the tree, so the shell builds while they are written.
#include "AppWiring.h"

#include "U_Data1.h"
#include "U_PRINCIPAL.h"

#include <QWidget>
#include <type_traits>

#if __has_include("U_FOURNISSEUR_CLIENT.h")
#include "U_FOURNISSEUR_CLIENT.h"
#define ORVA_HAS_PARTNERS 1
#endif
#if __has_include("U_Operation.h")
#include "U_Operation.h"
#define ORVA_HAS_OPERATIONS 1
#endif
#if __has_include("U_Paiement_Facture.h")
#include "U_Paiement_Facture.h"
#define ORVA_HAS_PAYMENTS 1
#endif
#if __has_include("U_Utilisateur.h")
#include "U_Utilisateur.h"
#define ORVA_HAS_USERS 1
#endif
#if __has_include("U_tache.h")
#include "U_tache.h"
#define ORVA_HAS_TASKS 1
#endif
#if __has_include("U_IDENTITE.h")
#include "U_IDENTITE.h"
#define ORVA_HAS_IDENTITY 1
#endif
#if __has_include("U_A_propos.h")
#include "U_A_propos.h"
#define ORVA_HAS_ABOUT 1
#endif

namespace orva {

namespace {

// Creates a window of class W with the constructor it offers: (data module, parent) or
// (parent); none of these leaves the command without a window.
template <class W>
TF_PRINCIPAL::WindowFactory factory(TData1& data1)
{
    return [&data1](QWidget* parent) -> QWidget* {
        if constexpr (std::is_constructible_v<W, TData1&, QWidget*>)
            return new W(data1, parent);
        else if constexpr (std::is_constructible_v<W, QWidget*>)
            return new W(parent);
        else
            return nullptr;
    };
}

} // namespace

void wireWindows(TF_PRINCIPAL& main, TData1& data1)
{
    (void)main;
    (void)data1;
#ifdef ORVA_HAS_PARTNERS
    main.setRegisterFactory(QStringLiteral("FOURNISSEUR"), factory<TF_FOURNISSEUR_CLIENT>(data1));
    main.setRegisterFactory(QStringLiteral("CLIENT"), factory<TF_FOURNISSEUR_CLIENT>(data1));
#endif
#ifdef ORVA_HAS_OPERATIONS
    main.setRegisterFactory(QStringLiteral("ACHAT"), factory<TF_Operation>(data1));
    main.setRegisterFactory(QStringLiteral("VENTE"), factory<TF_Operation>(data1));
#endif
#ifdef ORVA_HAS_PAYMENTS
    main.setRegisterFactory(QStringLiteral("Paiement Fournisseur"), factory<TF_Paiement_Facture>(data1));
    main.setRegisterFactory(QStringLiteral("Paiement Client"), factory<TF_Paiement_Facture>(data1));
#endif
#ifdef ORVA_HAS_USERS
    main.setDialogFactory(QStringLiteral("B_Utilisateur"), factory<TF_Utilisateur>(data1));
#endif
#ifdef ORVA_HAS_TASKS
    main.setDialogFactory(QStringLiteral("B_TAche"), factory<TF_tache>(data1));
#endif
#ifdef ORVA_HAS_IDENTITY
    main.setDialogFactory(QStringLiteral("B_IDENTITE"), factory<TF_IDENTITE>(data1));
#endif
#ifdef ORVA_HAS_ABOUT
    main.setDialogFactory(QStringLiteral("B_a_propos"), factory<TF_A_propos>(data1));
#endif
    // The backup commands, the closing backup (main.backupOnExit) and the update window
    // are hooked here when the archive and update windows are part of the tree.
}

} // namespace orva
