// A random pick among a set of items that spreads the picks evenly: it prefers the items it has chosen
// least often and, when it holds more than one item, never chooses the same item twice in a row.
#pragma once

#include <climits>
#include <vector>

#include "Utils/Random.h"

template <class TItem>
class CRandomSelector {
public:
    // Appends an item that has not been chosen yet; the next pick may be any least-chosen item.
    void Add(const TItem& item)
    {
        m_items.push_back(item);
        m_useCounts.push_back(0);
        m_current = -1;
    }

    // The items that may come next: the least-chosen ones apart from the current one, or the current one
    // alone when it is the only item.
    const std::vector<int>& GetCandidates() { return GetCandidates(m_useCounts); }

    // The same choice over the given counts, one per item, in place of the selector's own.
    const std::vector<int>& GetCandidates(const std::vector<int>& useCounts)
    {
        m_candidates.clear();
        int least = INT_MAX;
        for (int i = 0; i < static_cast<int>(useCounts.size()); ++i) {
            if (i == m_current)
                continue;
            if (useCounts[i] < least) {
                least = useCounts[i];
                m_candidates.assign(1, i);
            } else if (useCounts[i] == least) {
                m_candidates.push_back(i);
            }
        }
        if (m_candidates.empty() && m_current >= 0)
            m_candidates.push_back(m_current);
        return m_candidates;
    }

    // Chooses the next item and counts the choice; returns its index, which is out of range when the
    // selector holds no item.
    int SelectNext()
    {
        if (!m_items.empty()) {
            const std::vector<int>& candidates = GetCandidates();
            if (!candidates.empty())
                m_current = candidates[Rand() % candidates.size()];
            else
                m_current = Rand() % static_cast<int>(m_items.size());
        }
        if (m_current >= 0 && m_current < static_cast<int>(m_useCounts.size()))
            ++m_useCounts[m_current];
        return m_current;
    }

    // Chooses the next item and returns a copy with the item's own use count raised; `fallback` (with its
    // count raised) stands in when there is no item to choose.
    TItem Select(const TItem& fallback)
    {
        const int index = SelectNext();
        if (index < 0 || index >= static_cast<int>(m_items.size())) {
            TItem item = fallback;
            ++item.useCount;
            return item;
        }
        ++m_items[index].useCount;
        return m_items[index];
    }

    const std::vector<TItem>& GetItems() const { return m_items; }
    const std::vector<int>& GetUseCounts() const { return m_useCounts; }
    int GetCurrentIndex() const { return m_current; }

private:
    std::vector<TItem> m_items;
    std::vector<int> m_useCounts;
    int m_current = 0;
    std::vector<int> m_candidates;
};
