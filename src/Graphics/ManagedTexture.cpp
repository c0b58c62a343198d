/*
 * Holds a texture description and creates the texture only when GetTexture is first called, on the
 * device state manager's device. OnLostDevice drops textures outside the managed pool, so the next
 * GetTexture creates them again.
 */
#include "Graphics/ManagedTexture.h"

#include "Graphics/DeviceStateManager.h"

CManagedTexture::CManagedTexture(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : m_width(width), m_height(height), m_format(format), m_usage(usage), m_pool(pool),
      m_managed(pool == D3DPOOL_MANAGED)
{}

IDirect3DTexture9* CManagedTexture::GetTexture()
{
    if (m_pTexture)
        return m_pTexture.Get();
    IDirect3DDevice9* device = CDeviceStateManager::GetInstance()->GetDevice();
    // With no device the result is D3DERR_INVALIDCALL and null is returned.
    m_lastResult = device ? device->CreateTexture(m_width, m_height, m_levels, m_usage, m_format, m_pool,
                                                  m_pTexture.Put(), nullptr)
                          : D3DERR_INVALIDCALL;
    return m_pTexture.Get();
}

void CManagedTexture::OnLostDevice()
{
    if (m_managed || !m_pTexture)
        return;
    m_pTexture.Reset();
}
