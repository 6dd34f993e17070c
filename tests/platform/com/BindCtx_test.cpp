/*
 * Checks what a bind context holds and for how long, using objects whose reference count can be
 * read. Bound objects are let go by ReleaseBoundObjects, while parameters stay until the context
 * itself is destroyed. The options and the running object table reached through the context are
 * checked as well.
 */
#include "platform/com/BindCtx.h"

#include <gtest/gtest.h>

#include "platform/com/RunningObjectTable.h"
#include "platform/com/UnknownImpl.h"

namespace {
class CCounted : public CUnknownImpl<ComInterface<IUnknown, IID_IUnknown>> {
 public:
  // Release returns the count left after it, so taking and dropping one reference reads the
  // current count. The caller must hold a reference, or this Release would be the last one.
  ULONG Count() {
    AddRef();
    return Release();
  }
};
}  // namespace

TEST(BindCtxTest, BoundObjectsAndParametersAreHeldUntilReleased) {
  IBindCtx* ctx = nullptr;
  ASSERT_EQ(CreateBindCtx(0, &ctx), S_OK);
  auto* bound = new CCounted();
  auto* param = new CCounted();

  ASSERT_EQ(ctx->RegisterObjectBound(bound), S_OK);
  ASSERT_EQ(ctx->RegisterObjectParam(const_cast<LPOLESTR>(u"key"), param), S_OK);
  // One reference is the creator's from new, the other the context's.
  EXPECT_EQ(bound->Count(), 2u);
  EXPECT_EQ(param->Count(), 2u);

  IUnknown* got = nullptr;
  ASSERT_EQ(ctx->GetObjectParam(const_cast<LPOLESTR>(u"key"), &got), S_OK);
  EXPECT_EQ(got, param);
  got->Release();
  EXPECT_EQ(ctx->GetObjectParam(const_cast<LPOLESTR>(u"other"), &got), E_FAIL);
  // A failed lookup must clear the pointer, which still held the released parameter from the call
  // before.
  EXPECT_EQ(got, nullptr);

  EXPECT_EQ(ctx->ReleaseBoundObjects(), S_OK);
  EXPECT_EQ(bound->Count(), 1u);
  // ReleaseBoundObjects has already emptied the list, so there is nothing left to revoke.
  EXPECT_EQ(ctx->RevokeObjectBound(bound), MK_E_NOTBOUND);

  ctx->Release();  // parameters go with the context
  EXPECT_EQ(param->Count(), 1u);
  bound->Release();
  param->Release();
}

TEST(BindCtxTest, OptionsRoundTripAndTheTableIsTheProcesss) {
  IBindCtx* ctx = nullptr;
  ASSERT_EQ(CreateBindCtx(0, &ctx), S_OK);
  BIND_OPTS set{sizeof(BIND_OPTS), 1, 0x12, 5000};
  ASSERT_EQ(ctx->SetBindOptions(&set), S_OK);
  BIND_OPTS got{sizeof(BIND_OPTS), 0, 0, 0};
  ASSERT_EQ(ctx->GetBindOptions(&got), S_OK);
  EXPECT_EQ(got.grfFlags, 1u);
  EXPECT_EQ(got.grfMode, 0x12u);
  EXPECT_EQ(got.dwTickCountDeadline, 5000u);
  // The first member is the structure's size as the caller states it; 8 does not cover all four
  // members, so the call is refused.
  BIND_OPTS tooSmall{8, 0, 0, 0};
  EXPECT_EQ(ctx->SetBindOptions(&tooSmall), E_INVALIDARG);

  IRunningObjectTable* fromCtx = nullptr;
  IRunningObjectTable* process = nullptr;
  ASSERT_EQ(ctx->GetRunningObjectTable(&fromCtx), S_OK);
  ASSERT_EQ(GetRunningObjectTable(0, &process), S_OK);
  EXPECT_EQ(fromCtx, process);
  fromCtx->Release();
  process->Release();
  ctx->Release();
}
