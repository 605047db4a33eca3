// Descriptor-set bundles: the pool sizes they derive, and their layout, pool and sets on a
// windowless device with validation on.

#include "Render/DescriptorSetBundle.h"
#include "Render/PipelineLayout.h"

#include "HeadlessDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

using namespace Vulkan3D;

namespace
{
  // Every binding in these tests is seen by the fragment stage only; the stage plays no part in
  // the pool sizes the cases expect.
  constexpr VkShaderStageFlags kFragment = VK_SHADER_STAGE_FRAGMENT_BIT;

  // One table row: the bindings given to DescriptorPoolSizes, how many sets the pool must hold,
  // and the pool sizes expected in order, with name labelling the row in failure output through
  // SCOPED_TRACE.
  struct PoolSizeCase
  {
    const char* name;
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    uint32_t setCount;
    std::vector<VkDescriptorPoolSize> expected;
  };

  // Each descriptor type gets one entry, placed where that type first appears among the bindings,
  // holding the sum of its descriptorCount over those bindings times setCount. In the third case
  // the samplers at bindings 0 and 2 fold into one entry of 1 + 1 = 2, ahead of the six sampled
  // images, because a sampler came first. A binding of zero descriptors adds no entry, and no
  // bindings at all give a count of zero.
  TEST(DescriptorPoolSizesTest, SumsEachTypeInFirstAppearanceOrderTimesTheSets)
  {
    const PoolSizeCase cases[] = {
      {"one binding", {{0, VK_DESCRIPTOR_TYPE_SAMPLER, 1, kFragment, nullptr}}, 1, {{VK_DESCRIPTOR_TYPE_SAMPLER, 1}}},
      {"two types, three sets",
       {{0, VK_DESCRIPTOR_TYPE_SAMPLER, 1, kFragment, nullptr}, {1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, kFragment, nullptr}},
       3,
       {{VK_DESCRIPTOR_TYPE_SAMPLER, 3}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 3}}},
      {"a type split over bindings",
       {{0, VK_DESCRIPTOR_TYPE_SAMPLER, 1, kFragment, nullptr},
        {1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 6, kFragment, nullptr},
        {2, VK_DESCRIPTOR_TYPE_SAMPLER, 1, kFragment, nullptr}},
       1,
       {{VK_DESCRIPTOR_TYPE_SAMPLER, 2}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 6}}},
      {"a binding of no descriptors",
       {{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 0, kFragment, nullptr}, {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, kFragment, nullptr}},
       1,
       {{VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}}},
      {"no bindings", {}, 4, {}},
    };
    for (const PoolSizeCase& c : cases)
    {
      SCOPED_TRACE(c.name);
      // Four entries is more room than any case needs, so no case is refused for space; entries
      // past the returned count are never looked at.
      std::array<VkDescriptorPoolSize, 4> out{};
      // The returned count says how many leading entries of out were filled; an empty optional
      // means refusal, which the next test covers.
      const std::optional<uint32_t> count = DescriptorPoolSizes(c.bindings, c.setCount, out);
      ASSERT_TRUE(count.has_value());
      // Asserted, not expected, so the loop below never indexes expected past its end when the
      // counts differ.
      ASSERT_EQ(*count, c.expected.size());
      for (size_t i = 0; i < c.expected.size(); i++)
      {
        EXPECT_EQ(out[i].type, c.expected[i].type) << i;
        EXPECT_EQ(out[i].descriptorCount, c.expected[i].descriptorCount) << i;
      }
    }
  }

  // Three distinct types with room for only two give no value at all rather than a partial fill.
  TEST(DescriptorPoolSizesTest, MoreTypesThanRoomIsRefused)
  {
    const VkDescriptorSetLayoutBinding bindings[3] = {{0, VK_DESCRIPTOR_TYPE_SAMPLER, 1, kFragment, nullptr},
                                                      {1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, kFragment, nullptr},
                                                      {2, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, kFragment, nullptr}};
    std::array<VkDescriptorPoolSize, 2> out{};
    EXPECT_FALSE(DescriptorPoolSizes(bindings, 1, out).has_value());
    // The same type again needs no new entry.
    const VkDescriptorSetLayoutBinding twice[2] = {{0, VK_DESCRIPTOR_TYPE_SAMPLER, 1, kFragment, nullptr},
                                                   {1, VK_DESCRIPTOR_TYPE_SAMPLER, 2, kFragment, nullptr}};
    std::array<VkDescriptorPoolSize, 1> one{};
    // One entry is enough because both bindings are samplers: (1 + 2) descriptors times 2 sets
    // gives the 6 checked next.
    ASSERT_EQ(DescriptorPoolSizes(twice, 2, one), 1u);
    EXPECT_EQ(one[0].descriptorCount, 6u);
  }

  // ForStep returns whichever of its three strings matches the failed step, in layout, pool, sets
  // order; a result with no failure returns null and converts to true.
  TEST(DescriptorSetBundleResultTest, NamesTheTextOfTheFailedStep)
  {
    const std::pair<DescriptorStep, const char*> cases[] = {
      {DescriptorStep::Layout, "layout"}, {DescriptorStep::Pool, "pool"}, {DescriptorStep::Sets, "sets"}};
    for (const auto& [step, text] : cases)
    {
      // A result built from a step and an error converts to false, whatever the VkResult.
      const DescriptorSetBundleResult result{step, VK_ERROR_OUT_OF_HOST_MEMORY};
      EXPECT_FALSE(result);
      EXPECT_STREQ(result.ForStep("layout", "pool", "sets"), text);
    }
    const DescriptorSetBundleResult done;
    EXPECT_TRUE(done);
    EXPECT_EQ(done.ForStep("layout", "pool", "sets"), nullptr);
  }

  // Each test runs on a windowless device and is skipped with the device's error when it cannot be
  // made. Handles a test leaves in m_layout and m_pool are destroyed at teardown, and any
  // validation message counted during the test fails it.
  class DescriptorSetBundleTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!m_device.Ready())
        GTEST_SKIP() << m_device.error;
    }
    void TearDown() override
    {
      // SetUp skipped the test, so there is nothing to destroy and no message count to check.
      if (!m_device.Ready())
        return;
      // A test that stopped partway can leave either handle null, so each is checked on its own.
      if (m_pool)
        vkDestroyDescriptorPool(m_device.device, m_pool, nullptr);
      if (m_layout)
        vkDestroyDescriptorSetLayout(m_device.device, m_layout, nullptr);
      // Checked after the destroys, so messages raised while destroying count as well.
      EXPECT_EQ(m_device.messages.load(), 0) << m_device.lastMessage;
    }

    CHeadlessDevice m_device;
    VkDescriptorSetLayout m_layout = VK_NULL_HANDLE;
    VkDescriptorPool m_pool = VK_NULL_HANDLE;
    std::span<const VkDescriptorSetLayoutBinding> m_bindings = kSamplerAndImageBindings;
  };
}

// Three null entries in the span ask for three sets; each must come back non-null and neighbours
// must differ.
TEST_F(DescriptorSetBundleTest, MakesTheLayoutAPoolOfExactlyTheSetsAndTheSets)
{
  DescriptorSetBundleDesc desc;
  desc.bindings = m_bindings;
  VkDescriptorSet sets[3] = {};
  const DescriptorSetBundleResult result = CreateDescriptorSetBundle(m_device.device, desc, m_layout, m_pool, sets);
  ASSERT_TRUE(result);
  EXPECT_EQ(result.result, VK_SUCCESS);
  EXPECT_NE(m_layout, VK_NULL_HANDLE);
  EXPECT_NE(m_pool, VK_NULL_HANDLE);
  for (VkDescriptorSet set : sets)
    EXPECT_NE(set, VK_NULL_HANDLE);
  EXPECT_NE(sets[0], sets[1]);
  EXPECT_NE(sets[1], sets[2]);

  // The sets are written like any other.
  VkDescriptorImageInfo image{};
  // Binding 0 of the shared bindings is a sampler, and a sampler made from a zero-filled info with
  // only sType set is enough for the write. Writing to the last set shows it is usable; a
  // validation message from the update would fail the test at teardown.
  VkSamplerCreateInfo samplerInfo{};
  samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  VkSampler sampler = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateSampler(m_device.device, &samplerInfo, nullptr, &sampler), VK_SUCCESS);
  image.sampler = sampler;
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = sets[2];
  write.dstBinding = 0;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
  write.pImageInfo = &image;
  vkUpdateDescriptorSets(m_device.device, 1, &write, 0, nullptr);
  vkDestroySampler(m_device.device, sampler, nullptr);

  // And a pipeline layout binds the layout.
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  // The one layout is passed as a span of one, with no push constant ranges.
  ASSERT_EQ(CreatePipelineLayout(m_device.device, {&m_layout, 1}, {}, pipelineLayout), VK_SUCCESS);
  EXPECT_NE(pipelineLayout, VK_NULL_HANDLE);
  vkDestroyPipelineLayout(m_device.device, pipelineLayout, nullptr);
}

// The handles are in and out arguments: one already non-null is kept, and only null ones are made.
TEST_F(DescriptorSetBundleTest, KeepsWhatIsMadeAndMakesOnlyWhatIsMissing)
{
  DescriptorSetBundleDesc desc;
  desc.bindings = m_bindings;
  VkDescriptorSet set = VK_NULL_HANDLE;
  // The pool made here holds just one set, which the next call relies on.
  ASSERT_TRUE(CreateDescriptorSetBundle(m_device.device, desc, m_layout, m_pool, {&set, 1}));
  const VkDescriptorSetLayout layout = m_layout;
  const VkDescriptorPool pool = m_pool;
  const VkDescriptorSet first = set;

  // Everything there: nothing new, not even a set from the full pool.
  ASSERT_TRUE(CreateDescriptorSetBundle(m_device.device, desc, m_layout, m_pool, {&set, 1}));
  EXPECT_EQ(m_layout, layout);
  EXPECT_EQ(m_pool, pool);
  EXPECT_EQ(set, first);

  // Only the set missing: it comes from the same pool, which has room for it again.
  ASSERT_EQ(vkResetDescriptorPool(m_device.device, m_pool, 0), VK_SUCCESS);
  set = VK_NULL_HANDLE;
  ASSERT_TRUE(CreateDescriptorSetBundle(m_device.device, desc, m_layout, m_pool, {&set, 1}));
  EXPECT_EQ(m_layout, layout);
  EXPECT_EQ(m_pool, pool);
  EXPECT_NE(set, VK_NULL_HANDLE);
}

TEST_F(DescriptorSetBundleTest, AFailedStepIsNamedAndLeftNull)
{
  // Binding flags that do not match the bindings stop it before the driver is asked.
  const VkDescriptorBindingFlags flags[1] = {VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT};
  DescriptorSetBundleDesc desc;
  desc.bindings = m_bindings;
  desc.bindingFlags = flags;
  VkDescriptorSet set = VK_NULL_HANDLE;
  // A layout failure leaves all three outputs null, showing the pool and set steps were not run.
  const DescriptorSetBundleResult layoutFailed = CreateDescriptorSetBundle(m_device.device, desc, m_layout, m_pool, {&set, 1});
  EXPECT_FALSE(layoutFailed);
  EXPECT_EQ(layoutFailed.failed, DescriptorStep::Layout);
  EXPECT_NE(layoutFailed.result, VK_SUCCESS);
  EXPECT_EQ(m_layout, VK_NULL_HANDLE);
  EXPECT_EQ(m_pool, VK_NULL_HANDLE);
  EXPECT_EQ(set, VK_NULL_HANDLE);
  // The layout step alone refuses the same desc and leaves the layout null as well.
  EXPECT_NE(CreateDescriptorSetLayout(m_device.device, desc, m_layout), VK_SUCCESS);
  EXPECT_EQ(m_layout, VK_NULL_HANDLE);


}

TEST_F(DescriptorSetBundleTest, SetsRewrittenAfterBindingTakeAMatchingLayoutAndPool)
{
  // Skipped on devices without the feature; with it, a layout or pool missing the
  // update-after-bind flag would raise a validation message and fail the test at teardown.
  if (!m_device.updateAfterBind)
    GTEST_SKIP() << "the device cannot rewrite sets after binding";
  // Eight combined image samplers marked partially bound, so not every one has to be written
  // before the set is used.
  const VkDescriptorSetLayoutBinding binding = {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8, kFragment, nullptr};
  const VkDescriptorBindingFlags flags = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT;
  DescriptorSetBundleDesc desc;
  desc.bindings = {&binding, 1};
  desc.bindingFlags = {&flags, 1};
  desc.updateAfterBind = true;
  VkDescriptorSet set = VK_NULL_HANDLE;
  // The validation layer names a layout or pool without the flag the other has.
  ASSERT_TRUE(CreateDescriptorSetBundle(m_device.device, desc, m_layout, m_pool, {&set, 1}));
  EXPECT_NE(set, VK_NULL_HANDLE);
}
