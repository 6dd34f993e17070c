#pragma once
// HKEY_CLASSES_ROOT as the platform shows it: the user's own classes (HKEY_CURRENT_USER
// "Software\Classes") laid over the machine's. A key the user has is read from the user's side alone, values
// and all, so a class registered for the user and for the machine resolves to the user's one library and
// never to a mix of the two; the subkeys of a key are both sides' names, each once. A write goes to the
// side that has the key for the user; any other to the machine's classes where this process may write them,
// else to the user's, so registering needs no write to a system folder.
#include "platform/registry/HiveStore.h"
#include "platform/registry/RegistryHive.h"

class CClassesView : public CHiveStore {
 public:
  // userPrefix: where the user's classes sit in the user hive.
  CClassesView(CRegistryHive& user, std::string userPrefix, CRegistryHive& machine);

  LONG KeyExists(const std::string& path) override;
  LONG CreateKey(const std::string& base, const std::string& path) override;
  LONG QueryValue(const std::string& path, const std::string& name, DWORD* type, std::vector<BYTE>* data) override;
  LONG SetValue(const std::string& path, const std::string& name, DWORD type, const BYTE* data, DWORD size) override;
  LONG DeleteValue(const std::string& path, const std::string& name) override;
  LONG DeleteTree(const std::string& path, bool keepKey) override;
  LONG EnumKey(const std::string& path, DWORD index, std::string* name) override;
  LONG EnumValue(const std::string& path, DWORD index, std::string* name) override;
  LONG CountValues(const std::string& path, DWORD* count) override;

 private:
  std::string UserPath(const std::string& path) const;
  bool UserHas(const std::string& path);
  // The side that answers for the key: the user's when the user has it, else the machine's.
  bool ReadsUser(const std::string& path) { return UserHas(path); }
  bool WritesUser(const std::string& path);

  CRegistryHive& m_user;
  std::string m_userPrefix;
  CRegistryHive& m_machine;
};
