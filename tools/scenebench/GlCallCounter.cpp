/*
 * Counts OpenGL calls by swapping libepoxy's entry-point pointers for wrappers that bump a counter
 * and then call the saved original. Each Counted instantiation owns one entry point's saved
 * pointer, and HookSet installs or removes the whole list at once. Each wrapper adds one to the
 * row chosen by g_slot, in the column of its kind. Callers pick that row with SetGlCallSlot.
 * Counts keep adding up across frames until ResetGlCallCounts zeroes them.
 */
#include "GlCallCounter.h"

#include <epoxy/gl.h>

#include <numeric>

namespace SceneBench {

namespace {

// One row per slot and one column per kind, all zero at start.
std::array<GlCallCounts, kMaxSlots> g_counts{};
// A plain global, not per thread, so calls from any thread count into whichever slot was set last.
size_t g_slot = 0;

// One counted entry point: Slot is libepoxy's pointer to it, which the counter replaces.
template <auto Slot, GlCallKind Kind>
struct Counted;

// The partial specialisation takes the return and argument types from Slot's own type, so Call has
// exactly the signature of the entry point it stands in for.
template <class R, class... A, R (**Slot)(A...), GlCallKind Kind>
struct Counted<Slot, Kind> {
    // Null means not installed; there is one of these per instantiation.
    static inline R (*original)(A...) = nullptr;

    static R Call(A... arguments)
    {
        ++g_counts[g_slot][static_cast<size_t>(Kind)];
        return original(arguments...);
    }
    static void Install()
    {
        // Without this guard a second Install would save &Call as the original, and Call would
        // then call itself forever.
        if (original == nullptr) {
            original = *Slot;
            *Slot = &Call;
        }
    }
    static void Remove()
    {
        // Puts the saved pointer back only if this hook was installed.
        if (original != nullptr)
            *Slot = original;
        original = nullptr;
    }
};

template <class... Hooks>
struct HookSet {
    // The fold expressions run every hook in the order of the template arguments.
    static void Install() { (Hooks::Install(), ...); }
    static void Remove() { (Hooks::Remove(), ...); }
};

using K = GlCallKind;
using AllHooks =
    HookSet<Counted<&epoxy_glDrawArrays, K::Draw>, Counted<&epoxy_glDrawElements, K::Draw>,
            Counted<&epoxy_glDrawElementsBaseVertex, K::Draw>, Counted<&epoxy_glDrawRangeElements, K::Draw>,
            Counted<&epoxy_glClearBufferfv, K::Clear>, Counted<&epoxy_glClearBufferiv, K::Clear>,
            Counted<&epoxy_glClearBufferfi, K::Clear>, Counted<&epoxy_glUseProgram, K::Program>,
            Counted<&epoxy_glBindTexture, K::Texture>, Counted<&epoxy_glActiveTexture, K::Texture>,
            Counted<&epoxy_glBindSampler, K::Texture>, Counted<&epoxy_glSamplerParameteri, K::Texture>,
            Counted<&epoxy_glSamplerParameterf, K::Texture>, Counted<&epoxy_glSamplerParameterfv, K::Texture>,
            Counted<&epoxy_glBindFramebuffer, K::Target>, Counted<&epoxy_glFramebufferTexture2D, K::Target>,
            Counted<&epoxy_glFramebufferRenderbuffer, K::Target>, Counted<&epoxy_glDrawBuffers, K::Target>,
            Counted<&epoxy_glBindBuffer, K::VertexInput>, Counted<&epoxy_glVertexAttribPointer, K::VertexInput>,
            Counted<&epoxy_glEnableVertexAttribArray, K::VertexInput>,
            Counted<&epoxy_glDisableVertexAttribArray, K::VertexInput>, Counted<&epoxy_glBufferData, K::VertexInput>,
            Counted<&epoxy_glBufferSubData, K::VertexInput>, Counted<&epoxy_glUniform1f, K::Constant>,
            Counted<&epoxy_glUniform2f, K::Constant>, Counted<&epoxy_glUniform3f, K::Constant>,
            Counted<&epoxy_glUniform4f, K::Constant>, Counted<&epoxy_glUniform1i, K::Constant>,
            Counted<&epoxy_glUniform2fv, K::Constant>, Counted<&epoxy_glUniform3fv, K::Constant>,
            Counted<&epoxy_glUniform4fv, K::Constant>, Counted<&epoxy_glUniform1iv, K::Constant>,
            Counted<&epoxy_glUniform4iv, K::Constant>, Counted<&epoxy_glUniformMatrix3fv, K::Constant>,
            Counted<&epoxy_glUniformMatrix4fv, K::Constant>, Counted<&epoxy_glEnable, K::FixedState>,
            Counted<&epoxy_glDisable, K::FixedState>, Counted<&epoxy_glBlendFuncSeparate, K::FixedState>,
            Counted<&epoxy_glBlendEquationSeparate, K::FixedState>, Counted<&epoxy_glBlendColor, K::FixedState>,
            Counted<&epoxy_glColorMask, K::FixedState>, Counted<&epoxy_glDepthFunc, K::FixedState>,
            Counted<&epoxy_glDepthMask, K::FixedState>, Counted<&epoxy_glDepthRangef, K::FixedState>,
            Counted<&epoxy_glCullFace, K::FixedState>, Counted<&epoxy_glFrontFace, K::FixedState>,
            Counted<&epoxy_glPolygonMode, K::FixedState>, Counted<&epoxy_glPolygonOffset, K::FixedState>,
            Counted<&epoxy_glScissor, K::FixedState>, Counted<&epoxy_glViewport, K::FixedState>,
            Counted<&epoxy_glStencilFuncSeparate, K::FixedState>, Counted<&epoxy_glStencilOpSeparate, K::FixedState>,
            Counted<&epoxy_glStencilMask, K::FixedState>>;

}  // namespace

// Sums every kind, then subtracts draws and clears. For example, 5 draws, 1 clear and 14 other
// calls give 20 - 5 - 1 = 14.
uint64_t StateChanges(const GlCallCounts& counts)
{
    return std::accumulate(counts.begin(), counts.end(), uint64_t{0}) - counts[size_t(GlCallKind::Draw)] -
           counts[size_t(GlCallKind::Clear)];
}

void InstallGlCallCounters()
{
    AllHooks::Install();
}

void RemoveGlCallCounters()
{
    AllHooks::Remove();
}

void SetGlCallSlot(size_t slot)
{
    // An out-of-range slot falls back to 0, so SetGlCallSlot(40) counts into slot 0 instead of
    // writing past the array.
    g_slot = slot < kMaxSlots ? slot : 0;
}

const GlCallCounts& GlCallsOfSlot(size_t slot)
{
    // Reads use the same fallback, so an out-of-range slot returns slot 0's counts.
    return g_counts[slot < kMaxSlots ? slot : 0];
}

void ResetGlCallCounts()
{
    // Zeroes every slot; the hooks stay installed.
    g_counts = {};
}

}  // namespace SceneBench
