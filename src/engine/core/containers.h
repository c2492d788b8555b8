#pragma once
// The engine's container names. They are the standard containers; the aliases keep the
// exported interface's spelling in one place.
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mem
{
template <class T, class Alloc = std::allocator<T>> using vector = std::vector<T, Alloc>;
template <class K, class V, class Less = std::less<K>> using map = std::map<K, V, Less>;
template <class K, class Less = std::less<K>> using set = std::set<K, Less>;
template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
using hash_map = std::unordered_map<K, V, Hash, Eq>;
template <class K, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
using hash_set = std::unordered_set<K, Hash, Eq>;
} // namespace mem
