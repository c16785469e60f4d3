// The toolkit and font libraries' lasting caches are no leaks of ours.
#include "tests/support/ToolkitLeaks.h"
