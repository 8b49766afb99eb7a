#pragma once
// The loader's one shortcut. Before the engine is loaded no device can be open, so `stop <alias>`
// and `close <alias>` of a plain alias have one answer, 263, given without loading it. The
// program sends them at Open and at Exit.
namespace mci {
bool isStopOrCloseOfAnAlias(const char* command);
}
