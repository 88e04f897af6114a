#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <vector>

// Keeps one object per accepted child of a parent tree, in the parent's child
// order, as the tree changes: a child added to the parent gets its object at
// the matching place, a removed child loses it, a reorder re-sorts the
// objects. The owner supplies the hooks. Message thread only; no locking.
//
// ObjectType answers getState() with the child tree it stands for.
//
// The owner calls rebuildObjects() once it is fully constructed (the hooks are
// virtual) and freeObjects() in its destructor, before its own members go.
template <typename ObjectType> class ValueTreeObjectList : private juce::ValueTree::Listener
{
public:
    explicit ValueTreeObjectList(const juce::ValueTree& parentTree)
        : parent(parentTree)
    {
        parent.addListener(this);
    }

    ~ValueTreeObjectList() override { jassert(objects.empty()); }

    // Builds an object for every accepted child, in order.
    void rebuildObjects()
    {
        jassert(objects.empty());
        for (int i = 0; i < parent.getNumChildren(); ++i)
        {
            auto child = parent.getChild(i);
            if (!isSuitableType(child))
                continue;
            if (auto* object = createNewObject(child))
                objects.push_back(object);
        }
    }

    // Stops following the tree and deletes the objects, last first.
    void freeObjects()
    {
        parent.removeListener(this);
        deleteAllObjects();
    }

    // Follows another parent tree: the old objects are deleted, new ones built.
    void setParentTree(const juce::ValueTree& newParent)
    {
        parent.removeListener(this);
        deleteAllObjects();
        parent = newParent;
        parent.addListener(this);
        rebuildObjects();
    }

    const juce::ValueTree& getParentTree() const { return parent; }
    const std::vector<ObjectType*>& getObjects() const { return objects; }
    int size() const { return static_cast<int>(objects.size()); }
    ObjectType* operator[](int index) const
    {
        return juce::isPositiveAndBelow(index, size()) ? objects[static_cast<size_t>(index)] : nullptr;
    }
    int indexOf(const ObjectType* object) const
    {
        auto it = std::find(objects.begin(), objects.end(), object);
        return it == objects.end() ? -1 : static_cast<int>(it - objects.begin());
    }

protected:
    virtual bool isSuitableType(const juce::ValueTree&) const = 0;
    // May return null: the child then has no object.
    virtual ObjectType* createNewObject(const juce::ValueTree&) = 0;
    virtual void deleteObject(ObjectType*) = 0;
    virtual void newObjectAdded(ObjectType*) = 0;
    virtual void objectRemoved(ObjectType*) = 0;
    virtual void objectOrderChanged() = 0;
    // A property of one of the parent's children (or of the parent) changed.
    virtual void childPropertyChanged(juce::ValueTree&, const juce::Identifier&) { }

    juce::ValueTree parent;

private:
    void deleteAllObjects()
    {
        while (!objects.empty())
        {
            auto* object = objects.back();
            objects.pop_back();
            deleteObject(object);
        }
    }

    int indexOfTree(const juce::ValueTree& tree) const
    {
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i]->getState() == tree)
                return static_cast<int>(i);
        return -1;
    }

    void valueTreeChildAdded(juce::ValueTree& tree, juce::ValueTree& child) override
    {
        if (tree != parent || !isSuitableType(child))
            return;
        const int childIndex = parent.indexOf(child);
        auto* object = createNewObject(child);
        if (object == nullptr)
            return;
        if (childIndex == parent.getNumChildren() - 1)
            objects.push_back(object);
        else
        {
            // Before the first object whose child comes later.
            auto it = std::find_if(objects.begin(), objects.end(),
                                   [&](ObjectType* o) { return parent.indexOf(o->getState()) > childIndex; });
            objects.insert(it, object);
        }
        newObjectAdded(object);
    }

    void valueTreeChildRemoved(juce::ValueTree& tree, juce::ValueTree& child, int) override
    {
        if (tree != parent || !isSuitableType(child))
            return;
        const int index = indexOfTree(child);
        if (index < 0)
            return;
        auto* object = objects[static_cast<size_t>(index)];
        objects.erase(objects.begin() + index);
        objectRemoved(object);
        deleteObject(object);
    }

    void valueTreeChildOrderChanged(juce::ValueTree& tree, int, int) override
    {
        if (tree != parent)
            return;
        std::stable_sort(objects.begin(), objects.end(),
                         [this](ObjectType* a, ObjectType* b)
                         { return parent.indexOf(a->getState()) < parent.indexOf(b->getState()); });
        objectOrderChanged();
    }

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override
    {
        childPropertyChanged(tree, property);
    }

    std::vector<ObjectType*> objects;

    JUCE_DECLARE_NON_COPYABLE(ValueTreeObjectList)
};
