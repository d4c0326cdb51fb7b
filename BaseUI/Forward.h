#pragma once

// The toolkit's classes by name, for headers that only pass pointers around.

class BaseUI;
class UApplication;
class UBoxBackend;
class UEllipse;
class UFont;
class UGroup;
class UInfoBox;
class ULayout;
class ULine;
class UMemDC;
class UModel;
class UPainter;
class UPath;
class UShape;
class USpace;
class UStyleObject;
class UTask;
class UTaskManager;
class UThemeEntry;
class UThemeTable;
class UWnd;

// Built with the later parts of the toolkit.
class UAnimation;
class UAnimationManager;
class UCascadeLayout;
class UController;
class UControllerView;
class UFlowLayout;
class UHBoxLayout;
class UImage;
class URectangle;
class UText;
class UView;

// Controls.
class UButton;
class UCheckBox;
class UNaviRadio;
class UProgressBar;
class URadio;
struct URadioItem;
class UScrollView;

// What the toolkit core needs of the controls, which implement it.
struct UMenuItem;
class UPopupMenu;
class UViewStack;
