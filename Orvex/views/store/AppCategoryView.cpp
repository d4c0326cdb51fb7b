#include "AppCategoryView.h"

AppCategoryView::AppCategoryView() = default;

AppCategoryView::~AppCategoryView() = default;
