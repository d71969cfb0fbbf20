#pragma once
// A forward walk over a list whose elements are made when read (the byte list, the record
// list): the iterator holds the list and an index, and asks the list's At(index).

#include <cstddef>
#include <iterator>

template <class List, class Value>
class IndexIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;

    IndexIterator() = default;
    IndexIterator(const List* list, std::size_t index) : m_list(list), m_index(index) {}
    Value operator*() const { return m_list->At(m_index); }
    struct Arrow {
        Value value;
        const Value* operator->() const { return &value; }
    };
    Arrow operator->() const { return {**this}; }
    IndexIterator& operator++()
    {
        ++m_index;
        return *this;
    }
    IndexIterator operator++(int)
    {
        IndexIterator old = *this;
        ++m_index;
        return old;
    }
    bool operator==(const IndexIterator& o) const { return m_index == o.m_index; }

private:
    const List* m_list = nullptr;
    std::size_t m_index = 0;
};
