#include "tag_fixture.h"
