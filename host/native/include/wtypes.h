// Linux stand-in for the Windows SDK header of this name.
#pragma once
#include "kestrow_native_com.h"
