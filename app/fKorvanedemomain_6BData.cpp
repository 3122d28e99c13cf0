// Page "18000-6B Test": reading and writing tag bytes in a loop, byte locks.
#include "fKorvanedemomain.h"

void TfrmKorvanedemomain::connect6BData() {}
