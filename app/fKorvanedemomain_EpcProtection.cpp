// Groups "Read Protection" and "EAS Alarm" of the page "EPCC1-G2 Test".
#include "fKorvanedemomain.h"

void TfrmKorvanedemomain::connectEpcProtection() {}
