// CList: a doubly linked list whose nodes are allocated in blocks. It holds
// values of TYPE (pointers, in this application) and never owns what they
// point to: destroying a list releases only its nodes.
#pragma once

#include "Exceptions.h"
#include "WinTypes.h"

#include <memory>
#include <vector>

struct __POSITION {};
using POSITION = __POSITION*;

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList {
public:
    explicit CList(INT_PTR nBlockSize = 10) : m_nBlockSize(nBlockSize > 0 ? nBlockSize : 10) {}
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    virtual ~CList() = default;

    INT_PTR GetCount() const { return m_nCount; }
    INT_PTR GetSize() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }

    POSITION AddTail(ARG_TYPE newElement)
    {
        Node* node = NewNode();
        node->data = newElement;
        node->prev = m_pTail;
        if (m_pTail)
            m_pTail->next = node;
        else
            m_pHead = node;
        m_pTail = node;
        ++m_nCount;
        return AsPosition(node);
    }

    // Like the framework, asking an empty list for its head is a programmer error.
    TYPE& GetHead()
    {
        if (!m_pHead)
            AfxThrowInvalidArgException();
        return m_pHead->data;
    }
    const TYPE& GetHead() const
    {
        if (!m_pHead)
            AfxThrowInvalidArgException();
        return m_pHead->data;
    }

    POSITION GetHeadPosition() const { return AsPosition(m_pHead); }

    TYPE& GetNext(POSITION& rPosition)
    {
        Node* node = AsNode(rPosition);
        rPosition = AsPosition(node->next);
        return node->data;
    }
    const TYPE& GetNext(POSITION& rPosition) const
    {
        const Node* node = AsNode(rPosition);
        rPosition = AsPosition(node->next);
        return node->data;
    }

private:
    struct Node : __POSITION {
        Node* next = nullptr;
        Node* prev = nullptr;
        TYPE data{};
    };

    static POSITION AsPosition(Node* node) { return node; }
    static Node* AsNode(POSITION pos)
    {
        if (!pos)
            AfxThrowInvalidArgException();
        return static_cast<Node*>(pos);
    }

    Node* NewNode()
    {
        if (m_nUsedInBlock == 0 || m_nUsedInBlock == m_nBlockSize) {
            m_blocks.push_back(std::make_unique<Node[]>(static_cast<std::size_t>(m_nBlockSize)));
            m_nUsedInBlock = 0;
        }
        return &m_blocks.back()[static_cast<std::size_t>(m_nUsedInBlock++)];
    }

    INT_PTR m_nBlockSize;
    INT_PTR m_nCount = 0;
    INT_PTR m_nUsedInBlock = 0;
    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    std::vector<std::unique_ptr<Node[]>> m_blocks;
};
