// Singly linked lists whose link is a member of the record.
#pragma once

template <auto Link, typename T>
void chain_append(T*& first, T* record) {
    T** place = &first;
    while (*place)
        place = &((*place)->*Link);
    record->*Link = nullptr;
    *place = record;
}

template <auto Link, typename T>
void chain_remove(T*& first, T* record) {
    for (T** place = &first; *place; place = &((*place)->*Link))
        if (*place == record) {
            *place = record->*Link;
            return;
        }
}

template <auto Link, typename T>
T* chain_find(T* first, auto matches) {
    while (first && !matches(*first))
        first = first->*Link;
    return first;
}
