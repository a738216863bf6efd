#pragma once
// The loading splash of the program (TfrmLoading, ShowLoading) lives in the widget kit.
#include "LoadingSplash.h"
