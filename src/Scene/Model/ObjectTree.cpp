#include "Scene/Model/ObjectTree.h"

#include "Scene/Model/Object.h"

void CollectObjectTree(Object* root, std::vector<Object*>& list)
{
    // Indices, not iterators: the list grows while it is walked.
    size_t next = list.size();
    list.push_back(root);
    for (; next < list.size(); ++next) {
        const Object* object = list[next];
        for (int child = 0; child < object->GetChildCount(); ++child)
            list.push_back(object->GetChild(child));
    }
}
