/*
 * Keeps one process-wide pointer to the installed answers, and reading them falls back to a shared
 * default object while that pointer is null.
 */
#include "interpreter/live_instances.h"

namespace tarno_interpreter::eval {

namespace {

LiveInstances& no_live_instances() {
  static LiveInstances none;
  return none;
}

LiveInstances* installed = nullptr;

}  // namespace

LiveInstances& live_instances() { return installed != nullptr ? *installed : no_live_instances(); }

LiveInstances* set_live_instances(LiveInstances* instances) {
  LiveInstances* earlier = installed;
  installed = instances;
  return earlier;
}

}  // namespace tarno_interpreter::eval
