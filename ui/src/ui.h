#pragma once
// The element-tree UI layer: include this one header. Qt stays inside ui/src/qt.

#include "app.h"
#include "assets.h"
#include "color.h"
#include "element.h"
#include "entity.h"
#include "events.h"
#include "executor.h"
#include "geometry.h"
#include "layout.h"
#include "platform.h"
#include "render.h"
#include "scene.h"
#include "style.h"
#include "task.h"
#include "text.h"
#include "window.h"
