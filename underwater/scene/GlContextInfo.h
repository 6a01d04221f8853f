#pragma once

// What the current GL context offers beyond core 3.2. GL thread only, with a context current.

namespace vantrellamp::underwater::glcontext
{
// The context's version as major x 10 + minor (32 for 3.2).
int version();
bool hasExtension (const char* name);
// Per-instance attributes: core from 3.3, else ARB_instanced_arrays.
bool hasInstanceDivisor();
// Time-elapsed queries with 64-bit results: core from 3.3, else ARB_timer_query.
bool hasTimerQueries();
// Several index ranges in one draw call.
bool hasMultiDraw();
} // namespace vantrellamp::underwater::glcontext
