/*
 * Doubly linked list of heap nodes, each holding one element by value. No
 * lock: the owner serialises access. Elements are never deleted by the list.
 */
#ifndef EC_LIST_H
#define EC_LIST_H

#include <new>

#include "EcType.h"

template <class TYPE, class ARG_TYPE>
class CList
{
public:
    struct CNode
    {
        CNode* pNext;
        CNode* pPrev;
        TYPE   data;
    };

    CList() : m_pFirstNode(EC_NULL), m_pLastNode(EC_NULL), m_nNumNodes(0) {}
    virtual ~CList()
    {
        while (m_pFirstNode != EC_NULL) {
            RemoveAt(m_pFirstNode);
        }
    }

    CList(const CList&)            = delete;
    CList& operator=(const CList&) = delete;

    /* NULL when no node can be allocated (the list is unchanged) */
    CNode* AddTail(ARG_TYPE newElement)
    {
        CNode* pNode = NewNode(newElement, m_pLastNode, EC_NULL);
        if (pNode != EC_NULL) {
            m_pLastNode = pNode;
        }
        return pNode;
    }

    CNode* AddHead(ARG_TYPE newElement)
    {
        CNode* pNode = NewNode(newElement, EC_NULL, m_pFirstNode);
        if (pNode != EC_NULL) {
            m_pFirstNode = pNode;
        }
        return pNode;
    }

    EC_T_INT  GetCount() const { return m_nNumNodes; }
    EC_T_BOOL IsEmpty() const { return (m_nNumNodes == 0) ? EC_TRUE : EC_FALSE; }
    CNode*    GetFirstNode() const { return m_pFirstNode; }

    /* element at rPosition; rPosition moves on to the next node (NULL after the last) */
    TYPE& GetNext(CNode*& rPosition) const
    {
        CNode* pNode = rPosition;
        rPosition    = pNode->pNext;
        return pNode->data;
    }

    TYPE& GetAt(CNode* pPosition) const { return pPosition->data; }

    /* first node holding searchValue after pStartAfter (from the head when NULL) */
    CNode* Find(ARG_TYPE searchValue, CNode* pStartAfter = EC_NULL) const
    {
        CNode* pNode = (pStartAfter == EC_NULL) ? m_pFirstNode : pStartAfter->pNext;
        while ((pNode != EC_NULL) && !(pNode->data == searchValue)) {
            pNode = pNode->pNext;
        }
        return pNode;
    }

    /* removes the first node holding searchValue; FALSE when there is none */
    EC_T_BOOL FindAndDelete(ARG_TYPE searchValue)
    {
        CNode* pNode = Find(searchValue);
        if (pNode == EC_NULL) {
            return EC_FALSE;
        }
        RemoveAt(pNode);
        return EC_TRUE;
    }

    EC_T_VOID RemoveAt(CNode* pNode)
    {
        if (pNode->pPrev != EC_NULL) {
            pNode->pPrev->pNext = pNode->pNext;
        } else {
            m_pFirstNode = pNode->pNext;
        }
        if (pNode->pNext != EC_NULL) {
            pNode->pNext->pPrev = pNode->pPrev;
        } else {
            m_pLastNode = pNode->pPrev;
        }
        delete pNode;
        m_nNumNodes--;
    }

    /* element of the last node, which is removed; an empty list gives TYPE() and stays empty */
    TYPE RemoveTail()
    {
        if (m_pLastNode == EC_NULL) {
            return TYPE();
        }
        TYPE data = m_pLastNode->data;
        RemoveAt(m_pLastNode);
        return data;
    }

private:
    CNode* NewNode(ARG_TYPE newElement, CNode* pPrev, CNode* pNext)
    {
        CNode* pNode = new (std::nothrow) CNode{pNext, pPrev, newElement};
        if (pNode == EC_NULL) {
            return EC_NULL;
        }
        if (pPrev != EC_NULL) {
            pPrev->pNext = pNode;
        }
        if (pNext != EC_NULL) {
            pNext->pPrev = pNode;
        }
        if (m_nNumNodes == 0) {
            m_pFirstNode = pNode;
            m_pLastNode  = pNode;
        }
        m_nNumNodes++;
        return pNode;
    }

    CNode*   m_pFirstNode;
    CNode*   m_pLastNode;
    EC_T_INT m_nNumNodes;
};

#endif /* EC_LIST_H */
