// A test may use the tests' fixtures.
#include "testing/temp_dir.h"
