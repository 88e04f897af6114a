#pragma once

#include "audio/ColourBox.h"

#include <algorithm>
#include <vector>

// The quantizer's priority queue: pushing appends, popping sorts once after
// pushes (unstable) and takes the box with the largest key.
class ColourBoxQueue
{
public:
    using Less = bool (*)(const ColourBox&, const ColourBox&);

    explicit ColourBoxQueue(Less less)
        : m_less(less)
    {
    }

    void push(ColourBox box)
    {
        m_boxes.push_back(std::move(box));
        m_sorted = false;
    }

    ColourBox pop()
    {
        if (!m_sorted)
        {
            std::sort(m_boxes.begin(), m_boxes.end(), m_less);
            m_sorted = true;
        }
        auto box = std::move(m_boxes.back());
        m_boxes.pop_back();
        return box;
    }

    size_t size() const { return m_boxes.size(); }
    bool empty() const { return m_boxes.empty(); }

private:
    Less m_less;
    std::vector<ColourBox> m_boxes;
    bool m_sorted = false;
};
