#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace orva {
class TF_PRINCIPAL;
class TData1;
class SingleInstance;

/// Tells the main window which window each command opens: the six registers as tabs
/// (factory per tab caption) and the administrative dialogs (factory per command).
///
/// A register window is created with its tab page as parent and hidden; it is shown once
/// its tab is the active tab. It learns its side from the caption of that tab:
/// `PageControl::captionOf(this)` in its first showEvent (or in its constructor, since the
/// tab already carries the caption) gives "FOURNISSEUR", "CLIENT", "ACHAT", "VENTE",
/// "Paiement Fournisseur" or "Paiement Client".
void wireWindows(TF_PRINCIPAL& main, TData1& data1);

/// Start-up's step 11: creates the update window of the executable `exePath` once the
/// connection is open, owned by the main window and shown by its "Mise a Jour". Creating
/// it checks the versions and may already update and restart the program (`lock` is
/// released first); otherwise the background check starts. `restart`, when given, takes
/// the place of starting the new executable and ending this process.
QWidget* createUpdateWindow(TF_PRINCIPAL& main, TData1& data1, const QString& exePath,
                            SingleInstance* lock, std::function<void()> restart = {});

} // namespace orva
