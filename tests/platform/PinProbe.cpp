// A library that only the pin and non-ASCII folder tests load: nothing else in the test
// process holds it, so whether it is still loaded after FreeLib shows what the pin did.
#include "platform/export.h"

extern "C" KX_EXPORT int PinProbe() {
    return 42;
}
