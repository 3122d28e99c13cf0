// Groups "Set Protect For Reading Or Writing", "Kill Tag", "Write EPC" and "Lock Block for User" of
// the page "EPCC1-G2 Test".
#include "fKorvanedemomain.h"

void TfrmKorvanedemomain::connectEpcLock() {}
