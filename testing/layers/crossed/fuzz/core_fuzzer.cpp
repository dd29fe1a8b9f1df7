// A fuzzer is never installed and may use the tests' doubles.
#include "testing/fake_services.h"
