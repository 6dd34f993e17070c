/*
 * Builds the main and tray menus of five languages from tables of texts. A menu id picks a row of
 * kMain or, failing that, of kTray, and the row's texts are poured into one fixed tree per kind of
 * menu. The languages therefore differ in wording only and share commands, order and separators.
 */
#include "ornvis/ui/MenuTable.h"

#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/LanguageTable.h"

namespace {

// Rows of kMain fill these fields by position, so a new field needs its text at the same place in
// every row. Two swapped texts still compile and label the wrong commands; a text missing at the
// end leaves a null pointer, from which no std::string may be built.
struct MainMenuTexts {
  int menuId;
  const char *modes, *webcam, *videoClip, *desktop, *image, *exit;
  const char *features, *pip, *rtmp, *twitch, *youtube, *facebook, *custom, *addServer, *addFeature;
  const char *tools, *languages, *addLanguage, *settings, *about;
};

struct TrayMenuTexts {
  int menuId;
  const char *open, *trayWindow, *exit;
};

// BuildMenu reads the texts with wxString::FromUTF8, so they have to stay UTF-8.
constexpr MainMenuTexts kMain[] = {
    {143, "Modes", "Webcam", "Video clip", "Desktop", "Image", "Exit", "Features", "PiP mode", " RTMP broadcast",
     "Twitch TV", "YouTube", "Facebook", "Custom server", "Add TV server", "Add feature", "Tools", "Languages",
     "Add language", "Settings", "About Ornvis"},
    {144, "Режимы", "Веб-камера", "Видеоролик", "Рабочий стол", "Изображение", "Выход", "Возможности",
     "Картинка в картинке", " RTMP-трансляция", "Twitch TV", "YouTube", "Facebook", "Свой сервер",
     "Добавить сервер трансляций", "Предложить функцию", "Инструменты", "Языки", "Добавить язык", "Настройки",
     "О программе Ornvis"},
    {157, "Modi", "Webcam", "Videoclip", "Bildschirm", "Bild", "Beenden", "Funktionen", "Bild-im-Bild-Modus",
     " RTMP-Übertragung", "Twitch TV", "YouTube", "Facebook", "Eigener Server", "TV-Server hinzufügen",
     "Funktion vorschlagen", "Extras", "Sprachen", "Sprache hinzufügen", "Einstellungen", "Über Ornvis"},
    {161, "Modos", "Webcam", "Vídeo", "Área de trabalho", "Imagem", "Sair", "Recursos", "Modo imagem na imagem",
     " Transmissão RTMP", "Twitch TV", "YouTube", "Facebook", "Servidor personalizado", "Adicionar servidor de TV",
     "Sugerir um recurso", "Ferramentas", "Idiomas", "Adicionar idioma", "Configurações", "Sobre o Ornvis"},
    {163, "Режими", "Вебкамера", "Відеоролик", "Робочий стіл", "Зображення", "Вихід", "Можливості",
     "Картинка в картинці", " RTMP-трансляція", "Twitch TV", "YouTube", "Facebook", "Власний сервер",
     "Додати сервер трансляцій", "Запропонувати функцію", "Інструменти", "Мови", "Додати мову", "Налаштування",
     "Про програму Ornvis"},
};

constexpr TrayMenuTexts kTray[] = {
    {129, "Open Ornvis", "Tray window", "Exit"},
    {156, "Открыть Ornvis", "Окно в трее", "Выход"},
    {158, "Ornvis öffnen", "Infobereich-Fenster", "Beenden"},
    {162, "Abrir o Ornvis", "Janela na bandeja", "Sair"},
    {164, "Відкрити Ornvis", "Вікно в треї", "Вихід"},
};

MenuItemSpec Item(int id, const char* text) { return MenuItemSpec{id, text, {}}; }
MenuItemSpec Separator() { return MenuItemSpec{}; }
// The children must not be empty: IsPopup would then be false, and BuildMenu would append a plain
// command with id 0 - 20000 = -20000.
MenuItemSpec Popup(const char* text, std::vector<MenuItemSpec> children) {
  return MenuItemSpec{0, text, std::move(children)};
}

MenuSpec MainMenu(const MainMenuTexts& t) {
  // Every language lists the languages by their own names.
  std::vector<MenuItemSpec> languages;
  for (const LanguageEntry& e : LanguageTable) languages.push_back(Item(e.id, e.name));
  languages.push_back(Separator());
  languages.push_back(Item(ID_ADD_LANGUAGE, t.addLanguage));
  // The language list is moved into its submenu below and must not be used after that.
  return {
      Popup(t.modes, {Item(ID_MODE_WEBCAM, t.webcam), Item(ID_MODE_VIDEOCLIP, t.videoClip),
                      Item(ID_MODE_DESKTOP, t.desktop), Item(ID_MODE_IMAGE, t.image), Separator(),
                      Item(ID_EXIT, t.exit)}),
      Popup(t.features, {Item(ID_PIP_MODE, t.pip),
                         Popup(t.rtmp, {Item(ID_TWITCH, t.twitch), Item(ID_YOUTUBE, t.youtube),
                                        Item(ID_FACEBOOK, t.facebook), Item(ID_CUSTOM_SERVER, t.custom),
                                        Separator(), Item(ID_ADD_TV_SERVER, t.addServer)}),
                         Separator(), Item(ID_ADD_FEATURE, t.addFeature)}),
      Popup(t.tools, {Popup(t.languages, std::move(languages)), Item(ID_SETTINGS, t.settings), Separator(),
                      Item(ID_ABOUT, t.about)}),
  };
}

// The text "Tray" needs no translation, because BuildPopupMenu takes only the children of this
// entry.
MenuSpec TrayMenu(const TrayMenuTexts& t) {
  return {Popup("Tray", {Item(ID_TRAY_OPEN, t.open), Item(ID_TRAY_WINDOW, t.trayWindow), Separator(),
                         Item(ID_TRAY_EXIT, t.exit)})};
}

}  // namespace

// For example, 157 gives the German main menu, while 158 matches nothing in kMain and gives the
// German tray menu. An id in both tables would find only the main menu.
MenuSpec LoadMenuSpec(int menuId) {
  for (const MainMenuTexts& t : kMain) {
    if (t.menuId == menuId) return MainMenu(t);
  }
  for (const TrayMenuTexts& t : kTray) {
    if (t.menuId == menuId) return TrayMenu(t);
  }
  return {};
}
