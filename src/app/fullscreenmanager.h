#pragma once

// The full-screen manager lives with the shared UI pieces, where the players reach it.
#include "ui/fullscreenmanager.h"
