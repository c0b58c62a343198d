// The record a geometry object can keep for measuring how long it takes to draw, and the process-wide list
// that holds every such record. The programs request none, so there the list stays empty; the record's lists
// are made with room for the entries a measurement would fill.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct CQueryRenderTimeEntity {
    uint32_t words[4] = {};
    uint32_t value = 1;
    uint32_t moreWords[2] = {};
    std::vector<uint32_t> firstList;
    std::vector<uint32_t> secondList;
    std::vector<uint64_t> wideList;
    std::vector<uint32_t> singleList;
    uint32_t lastWord = 0;
};

// A record in its starting state: the first three lists with room for six entries, the last with room for
// one.
inline std::unique_ptr<CQueryRenderTimeEntity> MakeQueryRenderTimeEntity()
{
    auto entity = std::make_unique<CQueryRenderTimeEntity>();
    entity->firstList.reserve(6);
    entity->secondList.reserve(6);
    entity->wideList.reserve(6);
    entity->singleList.reserve(1);
    return entity;
}

// Every record made for a geometry object; the objects keep plain pointers into it.
inline std::vector<std::shared_ptr<CQueryRenderTimeEntity>>& GetQueryRenderTimeEntities()
{
    static std::vector<std::shared_ptr<CQueryRenderTimeEntity>> entities;
    return entities;
}
