#include "Scene/Model/RenderQueue.h"

#include <algorithm>
#include <cmath>

namespace {

// A key that is not a number would break the sort's ordering; it sorts as 0.
float OrderedKey(const RenderQueueObjectPart* part)
{
    const float key = part->GetSortKey();
    return std::isnan(key) ? 0.0f : key;
}

}  // namespace

void RenderQueue::Add(RenderQueueObject* object)
{
    // The count is read afresh after each part: an object may grow its parts as they are asked for.
    for (int index = 0; index < object->GetPartCount(); ++index)
        m_parts.push_back(object->GetPart(index));
}

void RenderQueue::Remove(RenderQueueObject* object)
{
    for (int index = 0; index < object->GetPartCount(); ++index) {
        const auto found = std::find(m_parts.begin(), m_parts.end(), object->GetPart(index));
        if (found != m_parts.end())
            m_parts.erase(found);
    }
}

void RenderQueue::Render(const SceneView& view)
{
    for (RenderQueueObjectPart* part : m_parts)
        part->UpdateSortKey(view);
    // Last frame's order is the input, so the list is nearly sorted already.
    std::sort(m_parts.begin(), m_parts.end(), [](const RenderQueueObjectPart* a, const RenderQueueObjectPart* b) {
        if (a->GetPriority() != b->GetPriority())
            return a->GetPriority() < b->GetPriority();
        return OrderedKey(a) < OrderedKey(b);
    });
    for (RenderQueueObjectPart* part : m_parts)
        part->Render(view);
}
