// Page "18000-6B Test": the repeated query by one or by condition, and the ID list.
#include "fKorvanedemomain.h"

void TfrmKorvanedemomain::connect6BInventory() {
  ListView_ID_6B->setColumnWidth(1, 200);
}
