#include "platform/registry/ClassesView.h"

#include <algorithm>
#include <utility>

#include "platform/registry/KeyPath.h"
#include "platform/registry/Registry.h"

namespace {
// Every direct subkey name of one side.
std::vector<std::string> AllSubkeys(CHiveStore& store, const std::string& path) {
  std::vector<std::string> names;
  std::string name;
  for (DWORD i = 0; store.EnumKey(path, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}
}  // namespace

CClassesView::CClassesView(CRegistryHive& user, std::string userPrefix, CRegistryHive& machine)
    : m_user(user), m_userPrefix(std::move(userPrefix)), m_machine(machine) {}

std::string CClassesView::UserPath(const std::string& path) const { return JoinKeyPath(m_userPrefix, path); }

bool CClassesView::UserHas(const std::string& path) { return m_user.KeyExists(UserPath(path)) == ERROR_SUCCESS; }

bool CClassesView::WritesUser(const std::string& path) { return UserHas(path) || !m_machine.IsWritable(); }

LONG CClassesView::KeyExists(const std::string& path) {
  // The root of the view always exists, whether or not either side has a file yet.
  if (path.empty() || UserHas(path)) return ERROR_SUCCESS;
  return m_machine.KeyExists(path);
}

LONG CClassesView::CreateKey(const std::string& base, const std::string& path) {
  // base must still exist in the view, on whichever side.
  if (KeyExists(base) != ERROR_SUCCESS) return ERROR_KEY_DELETED;
  if (!WritesUser(path)) return m_machine.CreateKey(m_machine.KeyExists(base) == ERROR_SUCCESS ? base : "", path);
  // The user's side may lack base (a key only the machine has): its chain is made from the user's root.
  const LONG root = m_user.CreateKey("", m_userPrefix);
  return root != ERROR_SUCCESS ? root : m_user.CreateKey(m_userPrefix, UserPath(path));
}

LONG CClassesView::QueryValue(const std::string& path, const std::string& name, DWORD* type,
                              std::vector<BYTE>* data) {
  return ReadsUser(path) ? m_user.QueryValue(UserPath(path), name, type, data)
                         : m_machine.QueryValue(path, name, type, data);
}

LONG CClassesView::SetValue(const std::string& path, const std::string& name, DWORD type, const BYTE* data,
                            DWORD size) {
  // A key deleted meanwhile is not made again by a write through an old handle.
  if (KeyExists(path) != ERROR_SUCCESS) return ERROR_KEY_DELETED;
  if (!WritesUser(path)) return m_machine.SetValue(path, name, type, data, size);
  // A key the machine has, written by a user who may not write there: the user's side gets its own.
  const LONG made = CreateKey("", path);
  return made != ERROR_SUCCESS ? made : m_user.SetValue(UserPath(path), name, type, data, size);
}

LONG CClassesView::DeleteValue(const std::string& path, const std::string& name) {
  return ReadsUser(path) ? m_user.DeleteValue(UserPath(path), name) : m_machine.DeleteValue(path, name);
}

LONG CClassesView::DeleteTree(const std::string& path, bool keepKey) {
  return ReadsUser(path) ? m_user.DeleteTree(UserPath(path), keepKey) : m_machine.DeleteTree(path, keepKey);
}

LONG CClassesView::EnumKey(const std::string& path, DWORD index, std::string* name) {
  const bool user = UserHas(path);
  const bool machine = m_machine.KeyExists(path) == ERROR_SUCCESS;
  if (!user && !machine) return m_machine.KeyExists(path);
  if (!user) return m_machine.EnumKey(path, index, name);
  if (!machine) return m_user.EnumKey(UserPath(path), index, name);
  // Both sides: one list in the hives' order (case-insensitive), a name both have listed once, as the user's
  // spells it.
  std::vector<std::string> names = AllSubkeys(m_user, UserPath(path));
  for (std::string& other : AllSubkeys(m_machine, path)) {
    const std::string folded = FoldKeyName(other);
    const bool known = std::any_of(names.begin(), names.end(),
                                   [&](const std::string& n) { return FoldKeyName(n) == folded; });
    if (!known) names.push_back(std::move(other));
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return FoldKeyName(a) < FoldKeyName(b); });
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  *name = names[index];
  return ERROR_SUCCESS;
}

LONG CClassesView::EnumValue(const std::string& path, DWORD index, std::string* name) {
  return ReadsUser(path) ? m_user.EnumValue(UserPath(path), index, name) : m_machine.EnumValue(path, index, name);
}

LONG CClassesView::CountValues(const std::string& path, DWORD* count) {
  return ReadsUser(path) ? m_user.CountValues(UserPath(path), count) : m_machine.CountValues(path, count);
}
