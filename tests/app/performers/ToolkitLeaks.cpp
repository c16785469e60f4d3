// The toolkit libraries' lasting caches are no leaks of ours.
#include "tests/support/ToolkitLeaks.h"
