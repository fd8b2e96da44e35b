#include "high/c.h"
#include "low/a.h"
