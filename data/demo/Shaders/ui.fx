// The 2D interface effect of picture and text sheets: one fixed-function
// pass that draws a sheet's tile as it is.
//
// View and projection are the identity, so a sheet goes to the screen
// through its world matrix alone (a layered image's root maps its pixels to
// clip space). No lighting, depth, culling, alpha test or fog; blending is
// on, with the factors of the material's blend mode. The sheet sets the
// tile texture through the parameter of semantic "tex"; the material's
// "color" multiplies it (fades and flashes of the HUD).

texture sheetTexture : tex;
float4 color = {1, 1, 1, 1};

technique Sheet
{
    pass P0
    {
        ViewTransform = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1};
        ProjectionTransform = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1};

        Lighting = FALSE;
        ZEnable = FALSE;
        ZWriteEnable = FALSE;
        CullMode = None;
        AlphaTestEnable = FALSE;
        FogEnable = FALSE;
        AlphaBlendEnable = TRUE;

        TextureFactor = <color>;
        Texture[0] = <sheetTexture>;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = TFactor;
        AlphaOp[0] = Modulate;
        AlphaArg1[0] = Texture;
        AlphaArg2[0] = TFactor;
        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;

        MinFilter[0] = Linear;
        MagFilter[0] = Linear;
        MipFilter[0] = None;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
    }
}
