#pragma once

#include "exchange/datashare/datareceiveservice.h"
#include "exchange/datashare/datasendservice.h"
