#pragma once

namespace orva {
class TF_PRINCIPAL;
class TData1;

/// Tells the main window which window each command opens: the six registers as tabs
/// (factory per tab caption) and the administrative dialogs (factory per command).
///
/// A register window is created with its tab page as parent and hidden; it is shown once
/// its tab is the active tab. It learns its side from the caption of that tab:
/// `PageControl::captionOf(this)` in its first showEvent (or in its constructor, since the
/// tab already carries the caption) gives "FOURNISSEUR", "CLIENT", "ACHAT", "VENTE",
/// "Paiement Fournisseur" or "Paiement Client".
void wireWindows(TF_PRINCIPAL& main, TData1& data1);

} // namespace orva
