/*
 * Passes the register's own members to the shared opening and export functions; setList() has to
 * supply the list and grid beforehand.
 */
#include "SideRegister.h"

#include "RegisterBar.h"
#include "RegisterPrint.h"

namespace orva::trade {

void SideRegister::FormShow()
{
    openRegister(this, m_caption, Panel3, m_list, {EV_FOURNISSEUR_CLIENT, EV_OPERATION}, &S1);
}

void SideRegister::B_ExcelClick()
{
    printing::exportGrid(this, Panel3->caption(), m_grid);
}

} // namespace orva::trade
