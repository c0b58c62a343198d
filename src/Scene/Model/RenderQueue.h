// The render queue: a flat list of drawable parts that the scene pass (and the application, for queues of
// its own) draws once per frame. Each part carries an integer priority and a float sort key; every frame the
// queue lets each part refresh both, sorts the parts by priority and then by key, and draws them in that
// order. The priority classes give the broad order (far scenery, then opaque geometry grouped by vertex
// buffer, then transparent geometry); the key orders parts inside a class (near first for opaque parts, far
// first for transparent ones, which store their distance negated).
//
// Anything drawable joins a queue as a RenderQueueObject that hands out its parts. The queue owns neither the
// parts nor their objects. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SceneView;

// One drawable entry of a render queue.
class RenderQueueObjectPart {
public:
    virtual ~RenderQueueObjectPart() = default;

    // Draws the part as seen in the frame's view; a part with nothing to draw this frame (hidden, culled)
    // draws nothing.
    virtual void Render(const SceneView& view) = 0;
    // Refreshes the priority and the sort key for the frame's view before the queue sorts.
    virtual void UpdateSortKey(const SceneView& view) = 0;

    // Lower draws first.
    int32_t GetPriority() const { return m_priority; }
    // Orders parts of equal priority; lower draws first.
    float GetSortKey() const { return m_sortKey; }

protected:
    int32_t m_priority = 0;
    float m_sortKey = 0;
};

// Something that puts parts into a render queue.
class RenderQueueObject {
public:
    virtual ~RenderQueueObject() = default;

    virtual int GetPartCount() const = 0;
    // The part at `index`; the queue asks for 0, 1, 2 ... in turn when the object joins it.
    virtual RenderQueueObjectPart* GetPart(int index) = 0;
};

class RenderQueue {
public:
    // The priority classes. Far objects add their order number, opaque geometry the sequence number of its
    // vertex buffer.
    static constexpr int32_t kFarObjectPriority = 99000;
    static constexpr int32_t kOpaquePriority = 100000;
    static constexpr int32_t kTransparentPriority = 200000;

    // Appends the object's parts in index order. Adding an object twice puts its parts in twice.
    void Add(RenderQueueObject* object);
    // Takes out the first occurrence of each of the object's parts; parts not in the queue are skipped.
    void Remove(RenderQueueObject* object);
    // The per-frame draw: every part refreshes its priority and key, the parts are sorted (parts equal in
    // both have no defined order), and every part draws in the sorted order. The sorted order stays for the
    // next frame. Every part sees the frame through `view`.
    void Render(const SceneView& view);

    int GetCount() const { return static_cast<int>(m_parts.size()); }
    RenderQueueObjectPart* GetPartAt(int index) const { return m_parts[static_cast<size_t>(index)]; }
    void AddPart(RenderQueueObjectPart* part) { m_parts.push_back(part); }

private:
    std::vector<RenderQueueObjectPart*> m_parts;
};
