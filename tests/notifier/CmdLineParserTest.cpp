#include "CmdLineParser.h"

#include <gtest/gtest.h>
