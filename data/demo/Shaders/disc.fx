// A translucent surface lit in one colour, such as a turning propeller's
// disc: the material's lighting gives colour and opacity, blended over what
// lies behind whatever blending the drawing pass left on, seen from both
// sides, leaving the depth buffer as it is.
technique Untextured
{
    pass P0
    {
        Texture[0] = NULL;
        ColorOp[0] = Add;
        ColorArg1[0] = Diffuse;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;

        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;

        AlphaBlendEnable = True;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        AlphaTestEnable = False;
        ZWriteEnable = False;
        CullMode = None;
    }
}
