// The whole window toolkit in one include.
#pragma once

#include "duilib/archive_reader.h"
#include "duilib/ui_builder.h"
#include "duilib/ui_combo.h"
#include "duilib/ui_container.h"
#include "duilib/ui_control.h"
#include "duilib/ui_controls.h"
#include "duilib/ui_defs.h"
#include "duilib/ui_manager.h"
#include "duilib/ui_render.h"
#include "duilib/ui_window.h"
